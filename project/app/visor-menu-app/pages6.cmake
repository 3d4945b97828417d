# Menu page VI: the factory MMI test page with its buzzer, LED and playback jobs. It
# closes through the shell, which opens it; the app provides the key hook, the menu
# layers, the key connection and the player (stand-ins in the shell's tests).
vq_component(vq_menu_pages6
  SOURCES src/pages/page_mmi.cpp src/pages/page_mmi_jobs.cpp
  LIBS vq_menu_pages1 vq_menu_shell vq_menu_base vq_menu_app vq_beeper vq_keyboard_event vq_disp_port lvgl)
target_include_directories(vq_menu_pages6 PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR}/src/pages)

vq_integration_test(menu_page_mmi_test SOURCES test/page_mmi_test.cpp test/pages1_board.cpp
  test/menu_display.cpp test/shell_fakes.cpp test/video_files.cpp LIBS vq_menu_pages6)
vq_integration_test(menu_page_mmi_program_test SOURCES test/page_mmi_program_test.cpp test/menu_program.cpp LIBS vq_vendor_storage)
