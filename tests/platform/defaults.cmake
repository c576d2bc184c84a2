qv_add_test(test_defaults_store LABEL platform SOURCES test_defaults_store.cpp LIBS qv_platform Qt6::Concurrent)
qv_add_test(test_atomic_save LABEL platform SOURCES test_atomic_save.cpp LIBS qv_platform)
