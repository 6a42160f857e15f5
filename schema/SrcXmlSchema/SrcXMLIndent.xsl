<?xml version="1.0" encoding="UTF-8"?>
<!-- The same document, indented by two spaces, for the export save.
     Only elements whose content is elements (with comments and processing instructions)
     are indented: an element that holds any text node, even blanks, and everything under
     xml:space="preserve", is copied exactly as it is, so no text or attribute value ever
     changes. Comments and processing instructions are kept in their places. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:output method="xml" version="1.0" encoding="UTF-8" standalone="yes" indent="no"/>

  <xsl:variable name="newline" select="'&#10;'"/>
  <xsl:variable name="step" select="'  '"/>

  <!-- The document level gets no text nodes: the serialiser puts its nodes on lines. -->
  <xsl:template match="*">
    <xsl:param name="indent" select="$newline"/>
    <xsl:choose>
      <xsl:when test="* and not(text()) and not(ancestor-or-self::*[@xml:space][1]/@xml:space = 'preserve')">
        <xsl:copy>
          <xsl:copy-of select="@*"/>
          <xsl:for-each select="node()">
            <xsl:value-of select="concat($indent, $step)"/>
            <xsl:apply-templates select=".">
              <xsl:with-param name="indent" select="concat($indent, $step)"/>
            </xsl:apply-templates>
          </xsl:for-each>
          <xsl:value-of select="$indent"/>
        </xsl:copy>
      </xsl:when>
      <xsl:otherwise>
        <xsl:copy-of select="."/>
      </xsl:otherwise>
    </xsl:choose>
  </xsl:template>

  <xsl:template match="comment() | processing-instruction()">
    <xsl:copy/>
  </xsl:template>
</xsl:stylesheet>
