// placeholder, replaced by the extraction script
