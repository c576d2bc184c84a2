qv_add_test(test_defaults_store LABEL platform SOURCES test_defaults_store.cpp LIBS qv_platform Qt6::Concurrent)
