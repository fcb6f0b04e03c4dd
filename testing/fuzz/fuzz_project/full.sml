<?xml version="1.0" encoding="UTF-8"?>
<OmbrioProject version="1">
    <Name>Forêt-北</Name>
    <Path>/data/projet.sml</Path>
    <Records>
        <Record key="view">plan &amp; 3d</Record>
        <Record key="bom">﻿value</Record>
    </Records>
    <LasFiles>
        <Item name="plot1" path="plot1.las"/>
        <Item name="é&lt;&amp;&gt;&quot;" path="../é&lt;&amp;&gt;&quot;.las"/>
    </LasFiles>
    <RasterFiles>
        <Item name="dem" path="/abs/dem.tif"/>
    </RasterFiles>
    <OtherFiles/>
    <VectorFiles>
        <Item name="roads" path="roads.shp"/>
    </VectorFiles>
    <TableFiles>
        <Item name="trees" path="trees.csv"/>
    </TableFiles>
</OmbrioProject>
