# The treemap by keyboard and to readers; the care scan's result tiles as focusable controls.
qv_add_test(test_treemap_access LABEL spacemap SOURCES test_treemap_access.cpp LIBS qv_spacemap_ui qv_carescan_ui qv_testsupport_ui)
