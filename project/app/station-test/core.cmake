# (empty until built)
