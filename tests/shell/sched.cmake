# Daily schedule agent, companion launcher and onboarding.
qv_add_test(test_clean_scheduler LABEL shell SOURCES test_clean_scheduler.cpp LIBS qv_shell)
