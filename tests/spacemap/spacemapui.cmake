qv_add_test(test_space_model LABEL spacemap SOURCES test_space_model.cpp LIBS qv_spacemap)
qv_add_test(test_space_csv LABEL spacemap SOURCES test_space_csv.cpp LIBS qv_spacemap)
qv_add_test(test_space_map_view LABEL spacemap SOURCES test_space_map_view.cpp LIBS qv_spacemap_ui qv_testsupport_ui)
