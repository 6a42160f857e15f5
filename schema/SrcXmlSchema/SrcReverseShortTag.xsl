<?xml version="1.0" encoding="UTF-8"?>
<!-- Short tag names back to long ones, used after a compressed document is expanded.
     Each pair of names is swapped both ways, so that this sheet and SrcShortTag.xsl are
     exact inverses on any document; names of no pair, texts, comments and processing
     instructions pass unchanged. The pairs are those of docs/vocabulary.md. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:output method="xml" version="1.0" encoding="UTF-8" standalone="yes" indent="no"/>

  <!-- Everything else is copied as it is. -->
  <xsl:template match="@*|node()">
    <xsl:copy><xsl:apply-templates select="@*|node()"/></xsl:copy>
  </xsl:template>

  <!-- Element names, both ways. -->
  <xsl:template match="fH"><xsl:element name="fileHeader"><xsl:copy-of select="namespace::*"/><xsl:apply-templates select="@*|node()"/></xsl:element></xsl:template>
  <xsl:template match="fileHeader"><xsl:element name="fH"><xsl:copy-of select="namespace::*"/><xsl:apply-templates select="@*|node()"/></xsl:element></xsl:template>
  <xsl:template match="cH"><xsl:element name="contentHeader"><xsl:copy-of select="namespace::*"/><xsl:apply-templates select="@*|node()"/></xsl:element></xsl:template>
  <xsl:template match="contentHeader"><xsl:element name="cH"><xsl:copy-of select="namespace::*"/><xsl:apply-templates select="@*|node()"/></xsl:element></xsl:template>
  <xsl:template match="cm"><xsl:element name="comment"><xsl:copy-of select="namespace::*"/><xsl:apply-templates select="@*|node()"/></xsl:element></xsl:template>
  <xsl:template match="comment"><xsl:element name="cm"><xsl:copy-of select="namespace::*"/><xsl:apply-templates select="@*|node()"/></xsl:element></xsl:template>
  <xsl:template match="dB"><xsl:element name="dataBlock"><xsl:copy-of select="namespace::*"/><xsl:apply-templates select="@*|node()"/></xsl:element></xsl:template>
  <xsl:template match="dataBlock"><xsl:element name="dB"><xsl:copy-of select="namespace::*"/><xsl:apply-templates select="@*|node()"/></xsl:element></xsl:template>
  <xsl:template match="v"><xsl:element name="variables"><xsl:copy-of select="namespace::*"/><xsl:apply-templates select="@*|node()"/></xsl:element></xsl:template>
  <xsl:template match="variables"><xsl:element name="v"><xsl:copy-of select="namespace::*"/><xsl:apply-templates select="@*|node()"/></xsl:element></xsl:template>
  <xsl:template match="vI"><xsl:element name="variableInit"><xsl:copy-of select="namespace::*"/><xsl:apply-templates select="@*|node()"/></xsl:element></xsl:template>
  <xsl:template match="variableInit"><xsl:element name="vI"><xsl:copy-of select="namespace::*"/><xsl:apply-templates select="@*|node()"/></xsl:element></xsl:template>
  <xsl:template match="iE"><xsl:element name="instanceElementDesc"><xsl:copy-of select="namespace::*"/><xsl:apply-templates select="@*|node()"/></xsl:element></xsl:template>
  <xsl:template match="instanceElementDesc"><xsl:element name="iE"><xsl:copy-of select="namespace::*"/><xsl:apply-templates select="@*|node()"/></xsl:element></xsl:template>
  <xsl:template match="DS"><xsl:element name="DDTSource"><xsl:copy-of select="namespace::*"/><xsl:apply-templates select="@*|node()"/></xsl:element></xsl:template>
  <xsl:template match="DDTSource"><xsl:element name="DS"><xsl:copy-of select="namespace::*"/><xsl:apply-templates select="@*|node()"/></xsl:element></xsl:template>
  <xsl:template match="sT"><xsl:element name="structure"><xsl:copy-of select="namespace::*"/><xsl:apply-templates select="@*|node()"/></xsl:element></xsl:template>
  <xsl:template match="structure"><xsl:element name="sT"><xsl:copy-of select="namespace::*"/><xsl:apply-templates select="@*|node()"/></xsl:element></xsl:template>
  <xsl:template match="aR"><xsl:element name="array"><xsl:copy-of select="namespace::*"/><xsl:apply-templates select="@*|node()"/></xsl:element></xsl:template>
  <xsl:template match="array"><xsl:element name="aR"><xsl:copy-of select="namespace::*"/><xsl:apply-templates select="@*|node()"/></xsl:element></xsl:template>
  <xsl:template match="FS"><xsl:element name="FBSource"><xsl:copy-of select="namespace::*"/><xsl:apply-templates select="@*|node()"/></xsl:element></xsl:template>
  <xsl:template match="FBSource"><xsl:element name="FS"><xsl:copy-of select="namespace::*"/><xsl:apply-templates select="@*|node()"/></xsl:element></xsl:template>
  <xsl:template match="iP"><xsl:element name="inputParameters"><xsl:copy-of select="namespace::*"/><xsl:apply-templates select="@*|node()"/></xsl:element></xsl:template>
  <xsl:template match="inputParameters"><xsl:element name="iP"><xsl:copy-of select="namespace::*"/><xsl:apply-templates select="@*|node()"/></xsl:element></xsl:template>
  <xsl:template match="oP"><xsl:element name="outputParameters"><xsl:copy-of select="namespace::*"/><xsl:apply-templates select="@*|node()"/></xsl:element></xsl:template>
  <xsl:template match="outputParameters"><xsl:element name="oP"><xsl:copy-of select="namespace::*"/><xsl:apply-templates select="@*|node()"/></xsl:element></xsl:template>
  <xsl:template match="ioP"><xsl:element name="inOutParameters"><xsl:copy-of select="namespace::*"/><xsl:apply-templates select="@*|node()"/></xsl:element></xsl:template>
  <xsl:template match="inOutParameters"><xsl:element name="ioP"><xsl:copy-of select="namespace::*"/><xsl:apply-templates select="@*|node()"/></xsl:element></xsl:template>
  <xsl:template match="puV"><xsl:element name="publicLocalVariables"><xsl:copy-of select="namespace::*"/><xsl:apply-templates select="@*|node()"/></xsl:element></xsl:template>
  <xsl:template match="publicLocalVariables"><xsl:element name="puV"><xsl:copy-of select="namespace::*"/><xsl:apply-templates select="@*|node()"/></xsl:element></xsl:template>
  <xsl:template match="prV"><xsl:element name="privateLocalVariables"><xsl:copy-of select="namespace::*"/><xsl:apply-templates select="@*|node()"/></xsl:element></xsl:template>
  <xsl:template match="privateLocalVariables"><xsl:element name="prV"><xsl:copy-of select="namespace::*"/><xsl:apply-templates select="@*|node()"/></xsl:element></xsl:template>
  <xsl:template match="FP"><xsl:element name="FBProgram"><xsl:copy-of select="namespace::*"/><xsl:apply-templates select="@*|node()"/></xsl:element></xsl:template>
  <xsl:template match="FBProgram"><xsl:element name="FP"><xsl:copy-of select="namespace::*"/><xsl:apply-templates select="@*|node()"/></xsl:element></xsl:template>
  <xsl:template match="SS"><xsl:element name="STSource"><xsl:copy-of select="namespace::*"/><xsl:apply-templates select="@*|node()"/></xsl:element></xsl:template>
  <xsl:template match="STSource"><xsl:element name="SS"><xsl:copy-of select="namespace::*"/><xsl:apply-templates select="@*|node()"/></xsl:element></xsl:template>
  <xsl:template match="IS"><xsl:element name="ILSource"><xsl:copy-of select="namespace::*"/><xsl:apply-templates select="@*|node()"/></xsl:element></xsl:template>
  <xsl:template match="ILSource"><xsl:element name="IS"><xsl:copy-of select="namespace::*"/><xsl:apply-templates select="@*|node()"/></xsl:element></xsl:template>
  <xsl:template match="pG"><xsl:element name="program"><xsl:copy-of select="namespace::*"/><xsl:apply-templates select="@*|node()"/></xsl:element></xsl:template>
  <xsl:template match="program"><xsl:element name="pG"><xsl:copy-of select="namespace::*"/><xsl:apply-templates select="@*|node()"/></xsl:element></xsl:template>
  <xsl:template match="iPg"><xsl:element name="identProgram"><xsl:copy-of select="namespace::*"/><xsl:apply-templates select="@*|node()"/></xsl:element></xsl:template>
  <xsl:template match="identProgram"><xsl:element name="iPg"><xsl:copy-of select="namespace::*"/><xsl:apply-templates select="@*|node()"/></xsl:element></xsl:template>

  <!-- Attribute names, both ways. -->
  <xsl:template match="@n"><xsl:attribute name="name"><xsl:value-of select="."/></xsl:attribute></xsl:template>
  <xsl:template match="@name"><xsl:attribute name="n"><xsl:value-of select="."/></xsl:attribute></xsl:template>
  <xsl:template match="@tN"><xsl:attribute name="typeName"><xsl:value-of select="."/></xsl:attribute></xsl:template>
  <xsl:template match="@typeName"><xsl:attribute name="tN"><xsl:value-of select="."/></xsl:attribute></xsl:template>
  <xsl:template match="@tA"><xsl:attribute name="topologicalAddress"><xsl:value-of select="."/></xsl:attribute></xsl:template>
  <xsl:template match="@topologicalAddress"><xsl:attribute name="tA"><xsl:value-of select="."/></xsl:attribute></xsl:template>
  <xsl:template match="@vl"><xsl:attribute name="value"><xsl:value-of select="."/></xsl:attribute></xsl:template>
  <xsl:template match="@value"><xsl:attribute name="vl"><xsl:value-of select="."/></xsl:attribute></xsl:template>
  <xsl:template match="@bs"><xsl:attribute name="displayBase"><xsl:value-of select="."/></xsl:attribute></xsl:template>
  <xsl:template match="@displayBase"><xsl:attribute name="bs"><xsl:value-of select="."/></xsl:attribute></xsl:template>
  <xsl:template match="@bs1"><xsl:attribute name="displayBase1"><xsl:value-of select="."/></xsl:attribute></xsl:template>
  <xsl:template match="@displayBase1"><xsl:attribute name="bs1"><xsl:value-of select="."/></xsl:attribute></xsl:template>
  <xsl:template match="@co"><xsl:attribute name="company"><xsl:value-of select="."/></xsl:attribute></xsl:template>
  <xsl:template match="@company"><xsl:attribute name="co"><xsl:value-of select="."/></xsl:attribute></xsl:template>
  <xsl:template match="@pd"><xsl:attribute name="product"><xsl:value-of select="."/></xsl:attribute></xsl:template>
  <xsl:template match="@product"><xsl:attribute name="pd"><xsl:value-of select="."/></xsl:attribute></xsl:template>
  <xsl:template match="@dT"><xsl:attribute name="dateTime"><xsl:value-of select="."/></xsl:attribute></xsl:template>
  <xsl:template match="@dateTime"><xsl:attribute name="dT"><xsl:value-of select="."/></xsl:attribute></xsl:template>
  <xsl:template match="@ct"><xsl:attribute name="content"><xsl:value-of select="."/></xsl:attribute></xsl:template>
  <xsl:template match="@content"><xsl:attribute name="ct"><xsl:value-of select="."/></xsl:attribute></xsl:template>
  <xsl:template match="@DV"><xsl:attribute name="DTDVersion"><xsl:value-of select="."/></xsl:attribute></xsl:template>
  <xsl:template match="@DTDVersion"><xsl:attribute name="DV"><xsl:value-of select="."/></xsl:attribute></xsl:template>
  <xsl:template match="@ve"><xsl:attribute name="version"><xsl:value-of select="."/></xsl:attribute></xsl:template>
  <xsl:template match="@version"><xsl:attribute name="ve"><xsl:value-of select="."/></xsl:attribute></xsl:template>
  <xsl:template match="@DN"><xsl:attribute name="DDTName"><xsl:value-of select="."/></xsl:attribute></xsl:template>
  <xsl:template match="@DDTName"><xsl:attribute name="DN"><xsl:value-of select="."/></xsl:attribute></xsl:template>
  <xsl:template match="@di"><xsl:attribute name="dimensions"><xsl:value-of select="."/></xsl:attribute></xsl:template>
  <xsl:template match="@dimensions"><xsl:attribute name="di"><xsl:value-of select="."/></xsl:attribute></xsl:template>
  <xsl:template match="@FT"><xsl:attribute name="nameOfFBType"><xsl:value-of select="."/></xsl:attribute></xsl:template>
  <xsl:template match="@nameOfFBType"><xsl:attribute name="FT"><xsl:value-of select="."/></xsl:attribute></xsl:template>
  <xsl:template match="@ty"><xsl:attribute name="type"><xsl:value-of select="."/></xsl:attribute></xsl:template>
  <xsl:template match="@type"><xsl:attribute name="ty"><xsl:value-of select="."/></xsl:attribute></xsl:template>
  <xsl:template match="@tk"><xsl:attribute name="task"><xsl:value-of select="."/></xsl:attribute></xsl:template>
  <xsl:template match="@task"><xsl:attribute name="tk"><xsl:value-of select="."/></xsl:attribute></xsl:template>
</xsl:stylesheet>
