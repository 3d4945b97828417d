# Menu pages VI: the factory MMI test page. They close through the shell, which opens them.
vq_component(vq_menu_pages6
  SOURCES src/pages/page_mmi.cpp
  LIBS vq_menu_pages1 vq_menu_shell vq_menu_base vq_menu_settings lvgl)
target_include_directories(vq_menu_pages6 PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR}/src/pages)
