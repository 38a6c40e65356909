"""Real-window tests of the Penmoor page: the application launched by
WebKitWebDriver and driven through selenium, with vaults seeded and read back
through penmoor-cli."""
