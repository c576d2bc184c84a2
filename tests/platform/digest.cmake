qv_add_test(test_digest LABEL platform SOURCES test_digest.cpp LIBS qv_platform)
