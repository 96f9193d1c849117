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
complete -c ombrix -n $find -s t -l type -x -a 'f\tfile d\tfolder l\t"symbolic link" o\tother' -d 'Print only entries of a type'
complete -c ombrix -n $find -s S -l size -x -d 'Print only entries of at least (+), at most (-) or exactly a size'
complete -c ombrix -n $find -l changed-within -x -d 'Print only entries changed after a time (2d, 2024-01-31)'
complete -c ombrix -n $find -l changed-before -x -d 'Print only entries changed before a time (2d, 2024-01-31)'
complete -c ombrix -n $find -s E -l exclude -x -d 'Leave out entries whose names match a pattern'
complete -c ombrix -n $find -s d -l max-depth -x -d 'Print entries at most N levels below each folder'
complete -c ombrix -n $find -l exports -x -d 'Print only files that export a name matching a pattern'
complete -c ombrix -n $find -a '(__fish_complete_directories)'

set -l info '__fish_seen_subcommand_from info'
complete -c ombrix -n $info -l json -d 'One JSON object a line'
complete -c ombrix -n $info -l text -d 'Aligned "Name: value" lines'
complete -c ombrix -n $info -F

set -l index '__fish_seen_subcommand_from index'
complete -c ombrix -n $index -s j -l threads -x -a '(seq (nproc))' -d 'Read folders with N threads'
complete -c ombrix -n $index -a '(__fish_complete_directories)'
