# The large-file list by keyboard and through its accessible rows.
qv_add_test(test_large_files_access LABEL largefiles SOURCES test_large_files_access.cpp LIBS qv_largefiles_ui qv_testsupport_ui)
