-- The address-resolution database tavmo_dns: dynamic server names (upper case) and their addresses.
CREATE TABLE Tavmo_DNS (
  DNS TEXT NOT NULL,
  IP TEXT,
  CONSTRAINT PK_Tavmo_DNS PRIMARY KEY (DNS)
);
