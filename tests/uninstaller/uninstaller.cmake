qv_add_test(test_package_index LABEL uninstaller SOURCES test_package_index.cpp LIBS qv_uninstaller)
qv_add_test(test_app_removal LABEL uninstaller SOURCES test_app_removal.cpp LIBS qv_uninstaller TIMEOUT 180
  ENV "QV_SYS_TOOL=$<TARGET_FILE:quillotaver-sys>")
add_dependencies(test_app_removal quillotaver-sys)
qv_add_test(test_uninstaller_model LABEL uninstaller SOURCES test_uninstaller_model.cpp LIBS qv_uninstaller)
qv_add_test(test_orphan_scanner LABEL uninstaller SOURCES test_orphan_scanner.cpp LIBS qv_uninstaller TIMEOUT 240)
qv_add_test(test_uninstaller_orphans LABEL uninstaller SOURCES test_uninstaller_orphans.cpp LIBS qv_uninstaller)
qv_add_test(test_uninstall_history LABEL uninstaller SOURCES test_uninstall_history.cpp LIBS qv_uninstaller)
qv_add_test(test_package_removal LABEL uninstaller SOURCES test_package_removal.cpp LIBS qv_uninstaller TIMEOUT 120
  ENV "QV_SYS_TOOL=$<TARGET_FILE:quillotaver-sys>")
add_dependencies(test_package_removal quillotaver-sys)
