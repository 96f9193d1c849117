# SPDX-License-Identifier: MIT
# Completion of `ombrix` for fish: the commands, their options, folders for
# find and index and files for info.

complete -c ombrix -f
complete -c ombrix -n __fish_use_subcommand -a find -d 'Print the full path of every file whose name matches a pattern'
complete -c ombrix -n __fish_use_subcommand -a info -d 'Print the details of files'
complete -c ombrix -n __fish_use_subcommand -a index -d 'Build the index that find --index takes unchanged folders from'
complete -c ombrix -s h -l help -d 'Print the help and exit'
complete -c ombrix -l version -d 'Print the version and exit'

set -l find '__fish_seen_subcommand_from find'
complete -c ombrix -n $find -s s -l subfolders -d 'Search every folder below each folder too'
complete -c ombrix -n $find -s l -l local-drives-only -d 'Keep off network and pseudo file systems'
complete -c ombrix -n $find -s 0 -l print0 -d 'End each path with NUL instead of a line break'
complete -c ombrix -n $find -s j -l threads -x -a '(seq (nproc))' -d 'Walk with N threads'
complete -c ombrix -n $find -l json -d 'Print each match as a JSON line'
complete -c ombrix -n $find -s q -l quiet -d 'Print nothing; exit 0 on a match, 1 on none'
complete -c ombrix -n $find -l index -d 'Take folders that have not changed from the index'
complete -c ombrix -n $find -a '(__fish_complete_directories)'

set -l info '__fish_seen_subcommand_from info'
complete -c ombrix -n $info -l json -d 'One JSON object a line'
complete -c ombrix -n $info -l text -d 'Aligned "Name: value" lines'
complete -c ombrix -n $info -F

set -l index '__fish_seen_subcommand_from index'
complete -c ombrix -n $index -s j -l threads -x -a '(seq (nproc))' -d 'Read folders with N threads'
complete -c ombrix -n $index -a '(__fish_complete_directories)'
