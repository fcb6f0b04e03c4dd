<OmbrioProject><Name><![CDATA[a<b]]>&#x20AC;&#9;</Name><Records><Record key="k&#10;">line
break&#13;</Record></Records></OmbrioProject>