qv_add_test(test_carescan_model LABEL carescan SOURCES test_carescan_model.cpp ../privacy/PrivacyFixture.h LIBS qv_carescan)
qv_add_test(test_carescan_view LABEL carescan SOURCES test_carescan_view.cpp ../privacy/PrivacyFixture.h
  LIBS qv_carescan_ui qv_testsupport_ui)
