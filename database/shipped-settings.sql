-- Settings rows of the shipped database: its data version, which the data
-- upgrade compares with the version of the user's database.
INSERT OR REPLACE INTO Settings (SettingKey, SettingValue) VALUES ('Version', '80');
