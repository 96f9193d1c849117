<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>CCommonDialog</name>
    <message>
        <source>The file name is longer than %1 characters</source>
        <translation>Der Dateiname ist länger als %1 Zeichen</translation>
    </message>
    <message>
        <source>The chosen path does not fit the %1-character file buffer</source>
        <translation>Der gewählte Pfad passt nicht in den Dateipuffer von %1 Zeichen</translation>
    </message>
    <message>
        <source>The file title &quot;%1&quot; does not occur in &quot;%2&quot;</source>
        <translation>Der Dateititel „%1“ kommt in „%2“ nicht vor</translation>
    </message>
</context>
<context>
    <name>CommandLine</name>
    <message>
        <source>Usage: ombrix-find [OPTION]... [FOLDER]
Finds files by name pattern and shows a file&apos;s details, in a window.

  FOLDER         the folder to search, shown in &quot;In Path:&quot;
  -h, --help     print this help and exit
      --version  print the version and exit

Qt&apos;s own options, such as -platform wayland, are taken as well.
</source>
        <translation>Aufruf: ombrix-find [OPTION]... [ORDNER]
Findet Dateien nach Namensmuster und zeigt die Details einer Datei, in einem Fenster.

  ORDNER         der zu durchsuchende Ordner, gezeigt in „Im Pfad:“
  -h, --help     diese Hilfe zeigen und beenden
      --version  die Version zeigen und beenden

Auch Qts eigene Optionen, etwa -platform wayland, werden angenommen.
</translation>
    </message>
    <message>
        <source>unknown option &apos;%1&apos;</source>
        <translation>unbekannte Option „%1“</translation>
    </message>
    <message>
        <source>only one FOLDER may be given</source>
        <translation>nur ein ORDNER darf angegeben werden</translation>
    </message>
    <message>
        <source>FOLDER is empty</source>
        <translation>ORDNER ist leer</translation>
    </message>
    <message>
        <source>Try &apos;ombrix-find --help&apos;.</source>
        <translation>Mehr mit „ombrix-find --help“.</translation>
    </message>
</context>
<context>
    <name>CopyMenu</name>
    <message>
        <source>&amp;Copy</source>
        <extracomment>In the menu of a value in Item Details: copies the selected part of the value, or all of it.</extracomment>
        <translation>&amp;Kopieren</translation>
    </message>
    <message>
        <source>Select &amp;All</source>
        <extracomment>In the menu of a value in Item Details: selects the whole value.</extracomment>
        <translation>&amp;Alles auswählen</translation>
    </message>
</context>
<context>
    <name>ErrorReport</name>
    <message>
        <source>Error %1</source>
        <translation>Fehler %1</translation>
    </message>
    <message>
        <source>Out of memory</source>
        <translation>Nicht genügend Arbeitsspeicher</translation>
    </message>
    <message>
        <source>Internal error: %1</source>
        <translation>Interner Fehler: %1</translation>
    </message>
    <message>
        <source>Internal error: unknown exception</source>
        <translation>Interner Fehler: unbekannte Ausnahme</translation>
    </message>
</context>
<context>
    <name>FileDialog</name>
    <message>
        <source>%1
Path does not exist.
Check the path and try again.</source>
        <translation>%1
Der Pfad existiert nicht.
Bitte den Pfad prüfen und erneut versuchen.</translation>
    </message>
    <message>
        <source>Open as &amp;read-only</source>
        <translation>&amp;Schreibgeschützt öffnen</translation>
    </message>
</context>
<context>
    <name>Form1</name>
    <message>
        <source>No search has been made</source>
        <translation>Es wurde noch nicht gesucht</translation>
    </message>
    <message>
        <source>Form1</source>
        <extracomment>The search window&apos;s title, the name of the window in the program&apos;s design; usually left as it is.</extracomment>
        <translation>Form1</translation>
    </message>
    <message>
        <source>Search for:</source>
        <translation>Suche nach:</translation>
    </message>
    <message>
        <source>Search</source>
        <extracomment>Button: starts the search (a verb).</extracomment>
        <translation>Suchen</translation>
    </message>
    <message>
        <source>In Path:</source>
        <translation>Im Pfad:</translation>
    </message>
    <message>
        <source>Get Info</source>
        <extracomment>Button: picks any one file in an Open dialog and shows its details.</extracomment>
        <translation>Info</translation>
    </message>
    <message>
        <source>Include Subfolders?</source>
        <translation>Mit Unterordnern?</translation>
    </message>
    <message>
        <source>Local Drives Only?</source>
        <translation>Nur lokale Platten?</translation>
    </message>
    <message>
        <source>Double click to view details:</source>
        <translation>Doppelklick zeigt Details:</translation>
    </message>
    <message>
        <source>Press Escape to cancel</source>
        <extracomment>Beside the count of matches while a search runs; any key stops the search, not only Escape.</extracomment>
        <translation>Abbruch mit Escape</translation>
    </message>
    <message>
        <source>Please select a file to view details</source>
        <translation>Bitte eine Datei wählen, um ihre Details zu sehen</translation>
    </message>
    <message>
        <source>All Files (*.*)</source>
        <translation>Alle Dateien (*.*)</translation>
    </message>
    <message>
        <source>Open</source>
        <extracomment>Result row menu: opens the file with the desktop&apos;s default application for it (a verb).</extracomment>
        <translation>Öffnen</translation>
    </message>
    <message>
        <source>Open Containing Folder</source>
        <extracomment>Result row menu: opens the folder that holds the file, in the desktop&apos;s file manager.</extracomment>
        <translation>Enthaltenden Ordner öffnen</translation>
    </message>
    <message>
        <source>Copy Path</source>
        <extracomment>Result row menu: puts the file&apos;s full path on the clipboard.</extracomment>
        <translation>Pfad kopieren</translation>
    </message>
    <message>
        <source>Properties</source>
        <extracomment>Result row menu: shows the file&apos;s details (name, size, type, version, times, exported names).</extracomment>
        <translation>Eigenschaften</translation>
    </message>
    <message numerus="yes">
        <source>Found %n file(s).</source>
        <extracomment>The count of matches below the result list while and after a search; %n is at least 1, in digits without grouping. Must fit the label with seven digits.</extracomment>
        <translation>
            <numerusform>%n Datei gefunden.</numerusform>
            <numerusform>%n Dateien gefunden.</numerusform>
        </translation>
    </message>
    <message>
        <source>No application is set up to open this file:</source>
        <extracomment>Shown when the desktop has no application set up for the file, which the next line names.</extracomment>
        <translation>Für diese Datei ist kein Programm zum Öffnen eingerichtet:</translation>
    </message>
    <message>
        <source>No application is set up to open this folder:</source>
        <extracomment>Shown when the desktop has no file manager set up, for the folder the next line names.</extracomment>
        <translation>Für diesen Ordner ist kein Programm zum Öffnen eingerichtet:</translation>
    </message>
</context>
<context>
    <name>QFileDialog</name>
    <message>
        <source>Open</source>
        <translation>Öffnen</translation>
    </message>
    <message>
        <source>Save As</source>
        <translation>Speichern unter</translation>
    </message>
</context>
<context>
    <name>frmItemDetails</name>
    <message>
        <source>Object variable not set</source>
        <translation>Objektvariable nicht gesetzt</translation>
    </message>
    <message>
        <source>Item Details</source>
        <extracomment>Title of the window that shows one file&apos;s details.</extracomment>
        <translation>Dateidetails</translation>
    </message>
    <message>
        <source>File Name:</source>
        <translation>Dateiname:</translation>
    </message>
    <message>
        <source>Full Path:</source>
        <translation>Pfad:</translation>
    </message>
    <message>
        <source>Attributes:</source>
        <translation>Attribute:</translation>
    </message>
    <message>
        <source>Size:</source>
        <translation>Größe:</translation>
    </message>
    <message>
        <source>Type:</source>
        <translation>Typ:</translation>
    </message>
    <message>
        <source>Version:</source>
        <translation>Version:</translation>
    </message>
    <message>
        <source>Time Created:</source>
        <translation>Erstellt:</translation>
    </message>
    <message>
        <source>Time Last Accessed:</source>
        <translation>Letzter Zugriff:</translation>
    </message>
    <message>
        <source>Time Last Written:</source>
        <translation>Geändert:</translation>
    </message>
    <message>
        <source>Export Table:</source>
        <extracomment>Above the list of the names (functions, variables) that the file, a program or library, exports.</extracomment>
        <translation>Exporttabelle:</translation>
    </message>
    <message>
        <source>%1 bytes</source>
        <extracomment>The size of a file; %1 is the number, grouped in threes, and empty for a file of no bytes.</extracomment>
        <translation>%1 Bytes</translation>
    </message>
</context>
</TS>
