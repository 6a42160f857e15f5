<?xml version="1.0" encoding="UTF-8"?>
<!-- Format version 4: a comment written as the attribute `comment` of its element (files of
     versions 1 to 3) becomes the element's first child `comment` with the same text; an
     element that already has a `comment` child keeps it and loses the attribute. Everything
     else is copied as it is. Applied by the import through SrcEvolution.xsl.
     Written to run in one pass over the document: a pattern with a predicate makes libxslt
     count each element's position among its siblings (quadratic in the siblings), and a
     selection of the children sorts them into document order (quadratic in runs of sibling
     comments or texts); the children are therefore visited by apply-templates without a
     selection, and the attribute test is made inside the one element template. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:output method="xml" version="1.0" encoding="UTF-8" standalone="yes" indent="no"/>

  <xsl:template match="*">
    <xsl:copy>
      <xsl:choose>
        <xsl:when test="@comment">
          <xsl:apply-templates select="@*[name() != 'comment']"/>
          <xsl:if test="not(comment)">
            <comment><xsl:value-of select="@comment"/></comment>
          </xsl:if>
        </xsl:when>
        <xsl:otherwise>
          <xsl:apply-templates select="@*"/>
        </xsl:otherwise>
      </xsl:choose>
      <xsl:apply-templates/>
    </xsl:copy>
  </xsl:template>

  <xsl:template match="@*|text()|comment()|processing-instruction()">
    <xsl:copy/>
  </xsl:template>
</xsl:stylesheet>
