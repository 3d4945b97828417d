# The menu program visor_menu_app: start-up and main loop, the app states and key
# dispatch, the FIFO input and the key-daemon client.
vq_component(vq_menu_app
  SOURCES src/app_state.cpp src/app_dialogs.cpp src/player_launch.cpp src/long_press.cpp
          src/key_client.cpp src/fifo_input.cpp src/main_log.cpp src/main_time.cpp
  LIBS vq_menu_shell vq_menu_base vq_menu_backend vq_menu_settings vq_disp_port vq_devctl_client vq_keyboard_subscriber
       vq_keyboard_event lvgl)
target_include_directories(vq_menu_app PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/src)

vq_program(visor_menu_app SOURCES src/main.cpp LIBS vq_menu_app vq_disp_port vq_vendor_storage)

vq_unit_test(menu_main_log_test SOURCES test/main_log_test.cpp LIBS vq_menu_app)
vq_integration_test(menu_main_test SOURCES test/main_test.cpp test/panel_snapshot.cpp LIBS PNG::PNG)
vq_integration_test(menu_player_launch_test SOURCES test/player_launch_test.cpp test/menu_program.cpp
  test/panel_snapshot.cpp LIBS PNG::PNG)
vq_integration_test(menu_wallpaper_mode_test SOURCES test/wallpaper_mode_test.cpp test/menu_program.cpp
  test/panel_snapshot.cpp test/picture_files.cpp LIBS PNG::PNG JPEG::JPEG)
vq_integration_test(menu_app_dialogs_test SOURCES test/app_dialogs_test.cpp test/menu_display.cpp LIBS vq_menu_app)
