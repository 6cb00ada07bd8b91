// placeholder until the package unit lands
