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
        <translation>Form1</translation>
    </message>
    <message>
        <source>Search for:</source>
        <translation>Suche nach:</translation>
    </message>
    <message>
        <source>Search</source>
        <translation>Suchen</translation>
    </message>
    <message>
        <source>In Path:</source>
        <translation>Im Pfad:</translation>
    </message>
    <message>
        <source>Get Info</source>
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
        <translation>Öffnen</translation>
    </message>
    <message>
        <source>Open Containing Folder</source>
        <translation>Enthaltenden Ordner öffnen</translation>
    </message>
    <message>
        <source>Copy Path</source>
        <translation>Pfad kopieren</translation>
    </message>
    <message>
        <source>Properties</source>
        <translation>Eigenschaften</translation>
    </message>
    <message numerus="yes">
        <source>Found %n file(s).</source>
        <translation>
            <numerusform>%n Datei gefunden.</numerusform>
            <numerusform>%n Dateien gefunden.</numerusform>
        </translation>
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
        <translation>Exporttabelle:</translation>
    </message>
    <message>
        <source>%1 bytes</source>
        <translation>%1 Bytes</translation>
    </message>
</context>
</TS>
