qv_add_test(test_volume_space LABEL platform SOURCES test_volume_space.cpp LIBS qv_platform)
