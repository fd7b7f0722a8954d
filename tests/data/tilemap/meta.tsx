<?xml version="1.0" encoding="UTF-8"?>
<tileset version="1.10" tiledversion="1.10.2" name="meta" tilewidth="64" tileheight="32" tilecount="5" columns="5">
 <image source="iso_meta.png" width="320" height="32"/>
 <tile id="0"><properties><property name="type" value="leftdown_coord"/></properties></tile>
 <tile id="1"><properties><property name="type" value="rightup_coord"/></properties></tile>
 <tile id="2"><properties><property name="type" value="born_coord"/></properties></tile>
 <tile id="3"><properties><property name="type" value="out_coord"/></properties></tile>
 <tile id="4"><properties><property name="type" value="dead_coord"/></properties></tile>
</tileset>
