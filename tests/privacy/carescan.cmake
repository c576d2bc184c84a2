qv_add_test(test_carescan_model LABEL carescan SOURCES test_carescan_model.cpp PrivacyFixture.h LIBS qv_privacy)
qv_add_test(test_carescan_view LABEL carescan SOURCES test_carescan_view.cpp PrivacyFixture.h
  LIBS qv_privacy_ui qv_testsupport_ui)
