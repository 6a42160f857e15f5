<?xml version="1.0" encoding="UTF-8"?>
<!-- A variables document to a symbol table: one line a variable, four fields separated by
     tabs: topological address (empty for a variable without one), name, type name, comment.
     Tabs and line breaks of the comment become blanks; nothing is quoted. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:output method="text" encoding="UTF-8"/>

  <xsl:variable name="tab" select="'&#9;'"/>
  <xsl:variable name="newline" select="'&#10;'"/>

  <xsl:template match="/">
    <xsl:apply-templates select="//dataBlock/variables"/>
  </xsl:template>

  <xsl:template match="variables">
    <xsl:value-of select="concat(@topologicalAddress, $tab, @name, $tab, @typeName, $tab,
                                 translate(comment, '&#9;&#13;&#10;', '   '), $newline)"/>
  </xsl:template>
</xsl:stylesheet>
