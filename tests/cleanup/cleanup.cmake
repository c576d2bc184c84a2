qv_add_test(test_cleanup_model LABEL cleanup SOURCES test_cleanup_model.cpp CleanupFixture.h LIBS qv_cleanup)
qv_add_test(test_cleanup_view LABEL cleanup SOURCES test_cleanup_view.cpp CleanupFixture.h LIBS qv_cleanup_ui qv_testsupport_ui)
qv_add_test(test_cleanup_freshness LABEL cleanup SOURCES test_cleanup_freshness.cpp CleanupFixture.h LIBS qv_cleanup)
