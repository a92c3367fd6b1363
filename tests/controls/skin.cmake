# The skin-button suite loads the generated main-window pictures.
add_dependencies(test_controls_skin_button art)
