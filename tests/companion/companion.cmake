# The companion's records, formatters, health score and recommendations.
qv_add_test(test_helper_records LABEL companion SOURCES test_helper_records.cpp LIBS qv_companion_monitor)
qv_add_test(test_helper_health LABEL companion SOURCES test_helper_health.cpp LIBS qv_companion_monitor)
# The readers of the tools' output, on texts in the tools' own formats.
qv_add_test(test_helper_parsers LABEL companion SOURCES test_helper_parsers.cpp LIBS qv_companion_monitor)
# The shim's network and Bluetooth subcommands against fake NetworkManager and BlueZ on a private bus.
qv_add_test(test_companion_shim LABEL companion SOURCES test_companion_shim.cpp FakeSystemBus.cpp FakeSystemBus.h
  LIBS qv_companion_monitor Qt6::DBus ENV "QV_SYS_TOOL=$<TARGET_FILE:quillotaver-sys>")
add_dependencies(test_companion_shim quillotaver-sys)
# The sampler's readers on fixture roots, and its runner.
qv_add_test(test_helper_sampler LABEL companion SOURCES test_helper_sampler.cpp LIBS qv_companion_monitor)
# One copy per user: the ranking rule, and real copies of the program on a private session bus.
qv_add_test(test_menu_instance LABEL companion SOURCES test_menu_instance.cpp LIBS qv_companion_app
  ENV "QV_MENU_PROGRAM=$<TARGET_FILE:quillotaver-menu>")
add_dependencies(test_menu_instance quillotaver-menu)
# The monitor model over fake readers: loops, merges, lists.
qv_add_test(test_monitor_model LABEL companion SOURCES test_monitor_model.cpp LIBS qv_companion_monitor)
# The monitor's actions on a fixture Trash, real processes and a loopback speed-test server.
qv_add_test(test_monitor_actions LABEL companion SOURCES test_monitor_actions.cpp
  LIBS qv_companion_monitor qv_testsupport_net ENV "QV_SYS_TOOL=$<TARGET_FILE:quillotaver-sys>" TIMEOUT 300)
add_dependencies(test_monitor_actions quillotaver-sys)
# The running application of a process, over desktop entries in a fixture home.
qv_add_test(test_running_applications LABEL companion SOURCES test_running_applications.cpp LIBS qv_platform)
# The tray icon under a display with a fake status-notifier watcher: its pixmap and its click.
qv_add_test(test_menu_tray LABEL companion SOURCES test_menu_tray.cpp LIBS qv_companion_app
  ENV "QV_MENU_PROGRAM=$<TARGET_FILE:quillotaver-menu>")
add_dependencies(test_menu_tray quillotaver-menu)
# One copy per user: tests that start the program never overlap.
set_tests_properties(test_menu_instance test_menu_tray PROPERTIES RESOURCE_LOCK quillotaver-menu-copies)
