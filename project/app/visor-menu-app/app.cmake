# The menu program visor_menu_app: start-up and main loop, the app states and key
# dispatch, the dialogs, the player hand-over, the FIFO input, the key-daemon client and
# the page table.
vq_layer(vq_menu_app DIRS src/app
  SOURCES src/app/app_state.cpp src/app/app_dialogs.cpp src/app/player_launch.cpp src/app/long_press.cpp
          src/app/key_client.cpp src/app/fifo_input.cpp src/app/main_log.cpp
          src/app/page_table.cpp
  LIBS vq_menu_pages vq_menu_shell vq_menu_device vq_menu_theme vq_menu_settings vq_disp_port vq_devctl_client
       vq_keyboard_subscriber vq_keyboard_event vq_fdio lvgl)

vq_program(visor_menu_app SOURCES src/app/main.cpp LIBS vq_menu_app vq_disp_port vq_vendor_storage vq_beeper
  vq_rest_note)

vq_unit_test(menu_main_log_test SOURCES test/main_log_test.cpp LIBS vq_menu_app)
vq_integration_test(menu_main_test SOURCES test/main_test.cpp test/panel_snapshot.cpp LIBS PNG::PNG)
vq_integration_test(menu_player_launch_test SOURCES test/player_launch_test.cpp test/menu_program.cpp
  test/panel_snapshot.cpp LIBS PNG::PNG TIMEOUT 600)
vq_integration_test(menu_wallpaper_mode_test SOURCES test/wallpaper_mode_test.cpp test/menu_program.cpp
  test/panel_snapshot.cpp test/picture_files.cpp LIBS PNG::PNG JPEG::JPEG)
vq_integration_test(menu_app_dialogs_test SOURCES test/app_dialogs_test.cpp test/menu_display.cpp LIBS vq_menu_app)
vq_integration_test(menu_key_loss_test SOURCES test/key_loss_board_test.cpp)
