qv_add_test(test_navigation LABEL shell SOURCES test_navigation.cpp LIBS qv_shell)
qv_add_test(test_app_state LABEL shell SOURCES test_app_state.cpp FakeClock.h LIBS qv_shell)
qv_add_test(test_empty_trash LABEL shell SOURCES test_empty_trash.cpp LIBS qv_shell)

# Tests that own org.freedesktop.Notifications on the shared private bus take turns.
add_executable(fake_notification_server fake_notification_server.cpp)
target_link_libraries(fake_notification_server PRIVATE Qt6::Core Qt6::DBus)
qv_add_test(test_notifications LABEL shell SOURCES test_notifications.cpp NotificationServer.h LIBS qv_platform)
add_dependencies(test_notifications fake_notification_server)
set_tests_properties(test_notifications PROPERTIES RESOURCE_LOCK freedesktop-notifications)

qv_add_test(test_startup LABEL shell SOURCES test_startup.cpp LIBS qv_shell_ui)
set_tests_properties(test_startup PROPERTIES RESOURCE_LOCK quillotaver-app-name)
qv_add_test(test_diagnostics LABEL shell SOURCES test_diagnostics.cpp LIBS qv_shell
  ENV "LANG=en_US.UTF-8;TZ=Asia/Shanghai")
qv_add_test(test_scheduled_run LABEL shell SOURCES test_scheduled_run.cpp LIBS qv_shell)
qv_add_test(test_update_checker LABEL shell SOURCES test_update_checker.cpp LIBS qv_shell)

# The daily start as a real process: a fixture home, the private bus, the fake notification server.
qv_add_test(test_scheduled_process LABEL shell SOURCES test_scheduled_process.cpp NotificationServer.h LIBS qv_core
  ENV "QV_APP=$<TARGET_FILE:quillotaver>")
add_dependencies(test_scheduled_process quillotaver fake_notification_server)
set_tests_properties(test_scheduled_process PROPERTIES RESOURCE_LOCK "freedesktop-notifications;quillotaver-app-name")

# A full disk: a small file system the test mounts as the fixture home when it runs as root (skipped otherwise).
qv_add_test(test_full_disk LABEL shell SOURCES test_full_disk.cpp LIBS qv_shell qv_cleanup qv_startup
  ENV "QV_APP=$<TARGET_FILE:quillotaver>")
add_dependencies(test_full_disk quillotaver)
set_tests_properties(test_full_disk PROPERTIES RESOURCE_LOCK quillotaver-app-name)
