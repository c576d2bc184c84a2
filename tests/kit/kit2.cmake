qv_add_test(test_confirm_request LABEL kit SOURCES test_confirm_request.cpp LIBS qv_kit)
qv_add_test(test_failure_sheet LABEL kit SOURCES test_failure_sheet.cpp LIBS qv_kit)
qv_add_test(test_banner LABEL kit SOURCES test_banner.cpp LIBS qv_kit)
qv_add_test(test_icon_cache LABEL kit SOURCES test_icon_cache.cpp LIBS qv_kit)
