<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>Ombrix</name>
    <message>
        <source>Invalid file format</source>
        <translation>Ungültiges Dateiformat</translation>
    </message>
    <message>
        <source>The file was cut short to %1 bytes while it was read</source>
        <extracomment>%1 is the size the file now has; someone shortened it while its details were read.</extracomment>
        <translation>Die Datei wurde beim Lesen auf %1 Bytes gekürzt</translation>
    </message>
    <message>
        <source>Export index %1 is out of range</source>
        <translation>Exportindex %1 liegt außerhalb des Bereichs</translation>
    </message>
    <message>
        <source>libelf does not know the size of an ELF record</source>
        <translation>libelf kennt die Größe eines ELF-Eintrags nicht</translation>
    </message>
    <message>
        <source>libelf cannot convert the file&apos;s records</source>
        <translation>libelf kann die Einträge der Datei nicht umwandeln</translation>
    </message>
    <message>
        <source>The section header table runs past the end of the file</source>
        <translation>Die Tabelle der Abschnittsköpfe reicht über das Dateiende hinaus</translation>
    </message>
    <message>
        <source>sections</source>
        <extracomment>What a file holds too many of: fills %2 of &quot;The file holds %1 %2, more than the %3 that are read&quot;.</extracomment>
        <translation>Abschnitte</translation>
    </message>
    <message>
        <source>The dynamic symbol table runs past the end of the file</source>
        <translation>Die dynamische Symboltabelle reicht über das Dateiende hinaus</translation>
    </message>
    <message>
        <source>The string table of the dynamic symbols is not in the file</source>
        <translation>Die Stringtabelle der dynamischen Symbole ist nicht in der Datei</translation>
    </message>
    <message>
        <source>The name of symbol %1 lies outside its string table</source>
        <translation>Der Name von Symbol %1 liegt außerhalb seiner Stringtabelle</translation>
    </message>
    <message>
        <source>The name of symbol %1 runs past the end of its string table</source>
        <translation>Der Name von Symbol %1 reicht über das Ende seiner Stringtabelle hinaus</translation>
    </message>
    <message>
        <source>dynamic symbols</source>
        <extracomment>What a file holds too many of: fills %2 of &quot;The file holds %1 %2, more than the %3 that are read&quot;.</extracomment>
        <translation>dynamische Symbole</translation>
    </message>
    <message>
        <source>libelf cannot be used</source>
        <translation>libelf kann nicht verwendet werden</translation>
    </message>
    <message>
        <source>The ELF header is cut short</source>
        <translation>Der ELF-Header ist abgeschnitten</translation>
    </message>
    <message>
        <source>libelf cannot read the ELF header</source>
        <translation>libelf kann den ELF-Header nicht lesen</translation>
    </message>
    <message>
        <source>The ELF header names no known word size, byte order or version</source>
        <translation>Der ELF-Header nennt keine bekannte Wortbreite, Bytereihenfolge oder Version</translation>
    </message>
    <message>
        <source>Out of memory</source>
        <translation>Nicht genügend Arbeitsspeicher</translation>
    </message>
    <message>
        <source>The export names take more than %1 bytes; only the first %2 are read</source>
        <extracomment>%1 is a number of bytes, %2 the number of names read before.</extracomment>
        <translation>Die Exportnamen belegen mehr als %1 Bytes; nur die ersten %2 werden gelesen</translation>
    </message>
    <message>
        <source>The file holds %1 %2, more than the %3 that are read</source>
        <extracomment>%1 a count, %2 what the file holds that many of (sections, dynamic symbols, export names), %3 the most that are read.</extracomment>
        <translation>Die Datei enthält %1 %2, mehr als die %3, die gelesen werden</translation>
    </message>
    <message>
        <source>Export index %1 is out of range 1 to %2</source>
        <translation>Exportindex %1 liegt außerhalb des Bereichs 1 bis %2</translation>
    </message>
    <message>
        <source>The export directory at address %1 lies outside the file</source>
        <translation>Das Exportverzeichnis an Adresse %1 liegt außerhalb der Datei</translation>
    </message>
    <message>
        <source>The export name pointer table at address %1 lies outside the file</source>
        <translation>Die Zeigertabelle der Exportnamen an Adresse %1 liegt außerhalb der Datei</translation>
    </message>
    <message>
        <source>The file holds the name pointers of %1 of the %2 export names it claims</source>
        <extracomment>%1 and %2 are counts: the file&apos;s header claims %2 names, but only %1 pointers to them are in the file.</extracomment>
        <translation>Die Datei enthält die Namenszeiger von %1 der %2 Exportnamen, die sie angibt</translation>
    </message>
    <message>
        <source>Export name %1 at address %2 lies outside the file</source>
        <extracomment>%1 is the name&apos;s number in the table, counting from 1, %2 a hexadecimal address such as 0x1f40.</extracomment>
        <translation>Exportname %1 an Adresse %2 liegt außerhalb der Datei</translation>
    </message>
    <message>
        <source>Export name %1 runs past the end of its section</source>
        <translation>Exportname %1 reicht über das Ende seines Abschnitts hinaus</translation>
    </message>
    <message>
        <source>export names</source>
        <extracomment>What a file holds too many of: fills %2 of &quot;The file holds %1 %2, more than the %3 that are read&quot;.</extracomment>
        <translation>Exportnamen</translation>
    </message>
    <message>
        <source>The file has no PE signature</source>
        <translation>Die Datei hat keine PE-Signatur</translation>
    </message>
    <message>
        <source>The PE headers run past the end of the file</source>
        <translation>Die PE-Header reichen über das Dateiende hinaus</translation>
    </message>
    <message>
        <source>The PE optional header has the unknown magic number 0x%1</source>
        <extracomment>%1 is hexadecimal digits.</extracomment>
        <translation>Der optionale PE-Header hat die unbekannte magische Zahl 0x%1</translation>
    </message>
    <message>
        <source>The PE optional header is too short to hold its data directories</source>
        <translation>Der optionale PE-Header ist zu kurz für seine Datenverzeichnisse</translation>
    </message>
    <message>
        <source>The PE optional header runs past the end of the file</source>
        <translation>Der optionale PE-Header reicht über das Dateiende hinaus</translation>
    </message>
    <message>
        <source>Too many files in one list</source>
        <translation>Zu viele Dateien in einer Liste</translation>
    </message>
    <message>
        <source>File not found: %1</source>
        <translation>Datei nicht gefunden: %1</translation>
    </message>
    <message>
        <source>Path not found: &quot;%1&quot;</source>
        <translation>Pfad nicht gefunden: „%1“</translation>
    </message>
    <message>
        <source>Invalid name pattern &quot;%1&quot;: a pattern is empty</source>
        <translation>Ungültiges Namensmuster „%1“: ein Muster ist leer</translation>
    </message>
    <message>
        <source>Invalid export pattern &quot;%1&quot;: a pattern is empty</source>
        <translation>Ungültiges Exportmuster „%1“: ein Muster ist leer</translation>
    </message>
    <message>
        <source>Export range %1 to %2 is out of range 1 to %3</source>
        <translation>Exportbereich %1 bis %2 liegt außerhalb des Bereichs 1 bis %3</translation>
    </message>
    <message>
        <source>Cannot write the index in &quot;%1&quot;: %2</source>
        <translation>Der Index in „%1“ kann nicht geschrieben werden: %2</translation>
    </message>
</context>
</TS>
