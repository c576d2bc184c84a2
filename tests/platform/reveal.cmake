qv_add_test(test_reveal LABEL platform SOURCES test_reveal.cpp LIBS qv_platform)
