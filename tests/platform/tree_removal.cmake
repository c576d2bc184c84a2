qv_add_test(test_tree_removal LABEL platform SOURCES test_tree_removal.cpp LIBS qv_platform)
