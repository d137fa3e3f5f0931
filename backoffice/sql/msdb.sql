-- The system database msdb: the account sets of the server.
-- Written in the store's dialect; the PostgreSQL back office translates the types.
CREATE TABLE AccountSet (
  AccSetID INTEGER NOT NULL,
  DBName TEXT,
  SeleStore SMALLINT,
  IsPos SMALLINT,
  CONSTRAINT PK_AccountSet PRIMARY KEY (AccSetID)
);
