qv_add_test(test_unit_file LABEL startup SOURCES test_unit_file.cpp LIBS qv_platform)
