<?xml version="1.0" encoding="UTF-8"?>
<!-- Format version 4: a comment written as the attribute `comment` of its element (files of
     versions 1 to 3) becomes the element's first child `comment` with the same text; an
     element that already has a `comment` child keeps it and loses the attribute. Everything
     else is copied as it is. Applied by the import through SrcEvolution.xsl. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:output method="xml" version="1.0" encoding="UTF-8" standalone="yes" indent="no"/>

  <xsl:template match="@*|node()">
    <xsl:copy>
      <xsl:apply-templates select="@*|node()"/>
    </xsl:copy>
  </xsl:template>

  <xsl:template match="*[@comment]">
    <xsl:copy>
      <xsl:apply-templates select="@*[name() != 'comment']"/>
      <xsl:if test="not(comment)">
        <comment><xsl:value-of select="@comment"/></comment>
      </xsl:if>
      <xsl:apply-templates select="node()"/>
    </xsl:copy>
  </xsl:template>
</xsl:stylesheet>
