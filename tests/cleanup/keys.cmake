# The rule list and the activity cards by keyboard: what each key means, and the lists carrying it out.
qv_add_test(test_list_keys LABEL cleanup SOURCES test_list_keys.cpp CleanupFixture.h ActivityFixtures.h
    LIBS qv_cleanup_ui qv_testsupport_ui)
