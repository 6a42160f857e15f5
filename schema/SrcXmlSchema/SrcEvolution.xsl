<?xml version="1.0" encoding="UTF-8"?>
<!-- The history of the exchange format, read by the import to upgrade older files (a data
     file, not a style sheet). VNumber of the root is the current format version, the one
     new files write into fileHeader/@DTDVersion. Each Version leads to its VNumber; its
     requests run in this order on a document of an older version: either the style sheet
     named by XSLRequest is applied to the whole document, or the elements that the XPath text
     selects (only the first when OnlyOnce is not 0) get attribute `attribut` = NewValue.
     The history is told in docs/vocabulary.md, "Format versions". -->
<SrcEvolution VNumber="4">
  <!-- 2: every section names its kind (version 1 files could leave it out). -->
  <Version VNumber="2">
    <requests OnlyOnce="0" attribut="type" NewValue="section">//identProgram[not(@type)]</requests>
    <requests OnlyOnce="1" attribut="DTDVersion" NewValue="2">//fileHeader</requests>
  </Version>
  <!-- 3: every section names its task; sections of older files ran in the master task. -->
  <Version VNumber="3">
    <requests OnlyOnce="0" attribut="task" NewValue="MAST">//program/identProgram[not(@task)]</requests>
    <requests OnlyOnce="1" attribut="DTDVersion" NewValue="3">//fileHeader</requests>
  </Version>
  <!-- 4: a comment is only a `comment` child element, no longer also a `comment` attribute. -->
  <Version VNumber="4">
    <requests XSLRequest="SrcEvolutionV4.xsl"/>
    <requests OnlyOnce="1" attribut="DTDVersion" NewValue="4">//fileHeader</requests>
  </Version>
</SrcEvolution>
