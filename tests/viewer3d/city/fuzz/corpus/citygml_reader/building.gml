<?xml version="1.0" encoding="UTF-8"?>
<!-- one building with an appearance -->
<core:CityModel xmlns:core="http://www.opengis.net/citygml/2.0" xmlns:gml="http://www.opengis.net/gml" xmlns:xlink="http://www.w3.org/1999/xlink" xmlns:bldg="http://www.opengis.net/citygml/building/2.0" xmlns:app="http://www.opengis.net/citygml/appearance/2.0" xmlns:gen="http://www.opengis.net/citygml/generics/2.0">
 <core:cityObjectMember>
  <bldg:Building gml:id="b1">
   <gen:stringAttribute name="use"><gen:value>office</gen:value></gen:stringAttribute>
   <app:appearance><app:Appearance><app:theme>rgb</app:theme>
    <app:surfaceDataMember><app:X3DMaterial gml:id="red"><app:diffuseColor>1 0 0</app:diffuseColor><app:isSmooth>0</app:isSmooth><app:target>#p1</app:target></app:X3DMaterial></app:surfaceDataMember>
    <app:surfaceDataMember><app:ParameterizedTexture><app:imageURI>tex/roof.png</app:imageURI><app:mimeType>image/png</app:mimeType><app:wrapMode>wrap</app:wrapMode><app:borderColor>0 0 0 1</app:borderColor>
     <app:target uri="#p1"><app:TexCoordList><app:textureCoordinates ring="#r1">0 0 1 0 1 1 0 1 0 0</app:textureCoordinates></app:TexCoordList></app:target>
    </app:ParameterizedTexture></app:surfaceDataMember>
   </app:Appearance></app:appearance>
   <bldg:boundedBy><bldg:RoofSurface gml:id="roof1"><bldg:lod2MultiSurface><gml:MultiSurface srsDimension="3">
    <gml:surfaceMember><gml:Polygon gml:id="p1"><gml:exterior><gml:LinearRing gml:id="r1"><gml:posList>0 0 10 1 0 10 1 1 10 0 1 10 0 0 10</gml:posList></gml:LinearRing></gml:exterior></gml:Polygon></gml:surfaceMember>
   </gml:MultiSurface></bldg:lod2MultiSurface></bldg:RoofSurface></bldg:boundedBy>
   <bldg:lod2Solid><gml:Solid gml:id="s1"><gml:exterior><gml:CompositeSurface><gml:surfaceMember xlink:href="#p1"/></gml:CompositeSurface></gml:exterior></gml:Solid></bldg:lod2Solid>
  </bldg:Building>
 </core:cityObjectMember>
</core:CityModel>
