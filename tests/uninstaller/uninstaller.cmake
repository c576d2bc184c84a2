qv_add_test(test_package_index LABEL uninstaller SOURCES test_package_index.cpp LIBS qv_uninstaller)
qv_add_test(test_app_removal LABEL uninstaller SOURCES test_app_removal.cpp LIBS qv_uninstaller TIMEOUT 180)
