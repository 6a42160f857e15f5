<?xml version="1.0" encoding="UTF-8"?>
<!-- A variables document to the text variable list, one variable a line, five fields
     separated by tabs: name, topological address, type name, "comment", initial value.
     The comment is in double quotes, a double quote in it doubled; its line breaks become
     blanks so that each variable stays on one line. An elementary initial value is written
     as it stands (texts keep their apostrophes); a structured or array value is the list
     (element := value, ...), nested for nested values. The text variable import reads
     these lines back. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:output method="text" encoding="UTF-8"/>

  <xsl:variable name="tab" select="'&#9;'"/>
  <xsl:variable name="newline" select="'&#10;'"/>

  <xsl:template match="/">
    <xsl:apply-templates select="//dataBlock/variables"/>
  </xsl:template>

  <xsl:template match="variables">
    <xsl:value-of select="concat(@name, $tab, @topologicalAddress, $tab, @typeName, $tab, '&quot;')"/>
    <xsl:call-template name="double-quotes">
      <xsl:with-param name="text" select="translate(comment, '&#13;&#10;', '  ')"/>
    </xsl:call-template>
    <xsl:value-of select="concat('&quot;', $tab)"/>
    <xsl:call-template name="initial-value"/>
    <xsl:value-of select="$newline"/>
  </xsl:template>

  <!-- The initial value of a variable or of one of its elements. -->
  <xsl:template name="initial-value">
    <xsl:choose>
      <xsl:when test="variableInit">
        <xsl:value-of select="variableInit/@value"/>
      </xsl:when>
      <xsl:when test="instanceElementDesc[.//variableInit]">
        <xsl:text>(</xsl:text>
        <xsl:for-each select="instanceElementDesc[.//variableInit]">
          <xsl:if test="position() &gt; 1">
            <xsl:text>, </xsl:text>
          </xsl:if>
          <xsl:value-of select="concat(@name, ' := ')"/>
          <xsl:call-template name="initial-value"/>
        </xsl:for-each>
        <xsl:text>)</xsl:text>
      </xsl:when>
    </xsl:choose>
  </xsl:template>

  <xsl:template name="double-quotes">
    <xsl:param name="text"/>
    <xsl:choose>
      <xsl:when test="contains($text, '&quot;')">
        <xsl:value-of select="concat(substring-before($text, '&quot;'), '&quot;&quot;')"/>
        <xsl:call-template name="double-quotes">
          <xsl:with-param name="text" select="substring-after($text, '&quot;')"/>
        </xsl:call-template>
      </xsl:when>
      <xsl:otherwise>
        <xsl:value-of select="$text"/>
      </xsl:otherwise>
    </xsl:choose>
  </xsl:template>
</xsl:stylesheet>
