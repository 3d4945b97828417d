# Menu pages III: the OSD status page, the date and time page and the About page. They close through the shell, which opens them.
vq_component(vq_menu_pages3
  SOURCES src/pages/page_status.cpp src/pages/page_datetime.cpp src/pages/page_about.cpp
  LIBS vq_menu_pages1 vq_menu_shell vq_menu_base vq_menu_settings vq_devctl_client vq_vendor_storage lvgl)
target_include_directories(vq_menu_pages3 PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR}/src/pages)

set(MENU_PAGES3_TEST_SOURCES test/pages1_board.cpp test/menu_display.cpp test/shell_fakes.cpp test/video_files.cpp)
vq_integration_test(menu_page_status_test SOURCES test/page_status_test.cpp ${MENU_PAGES3_TEST_SOURCES}
  LIBS vq_menu_pages3)
vq_integration_test(menu_page_datetime_test SOURCES test/page_datetime_test.cpp ${MENU_PAGES3_TEST_SOURCES}
  LIBS vq_menu_pages3)
vq_integration_test(menu_page_about_test SOURCES test/page_about_test.cpp test/label_check.cpp ${MENU_PAGES3_TEST_SOURCES}
  LIBS vq_menu_pages3)
