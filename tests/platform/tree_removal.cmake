# One removal of a 30,000-level folder, which waits long on a busy disk.
qv_add_test(test_tree_removal LABEL platform SOURCES test_tree_removal.cpp LIBS qv_platform TIMEOUT 300)
