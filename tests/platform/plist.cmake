qv_add_test(test_property_list LABEL platform SOURCES test_property_list.cpp LIBS qv_platform)
qv_add_test(test_desktop_entry LABEL platform SOURCES test_desktop_entry.cpp LIBS qv_platform)
