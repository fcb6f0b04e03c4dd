<?xml version="1.0"?><OmbrioProject version="2"><Future a="1"><Deep/></Future><Name>n</Name><LasFiles><Item path="a.las"/></LasFiles></OmbrioProject><!-- done -->
