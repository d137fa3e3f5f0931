-- Back-office objects beyond the tables the tills share with their store
-- (those come from the store schema). Written in the store's dialect: text,
-- INTEGER, REAL (double), NUMERIC(19,4) (money), DATETIME, SMALLINT (flag);
-- the PostgreSQL back office translates the types. Every statement here must
-- run on both engines.

-- Parameters of the account set: AccountId is AccountSet.AccSetID of msdb.
CREATE TABLE S_AccountInfo (
  AccountId INTEGER NOT NULL,
  SeleStore SMALLINT,
  CONSTRAINT PK_S_AccountInfo PRIMARY KEY (AccountId)
);

-- Prices of a goods in one store. A null column falls back to B_Goods; the
-- promotion count SPMakeQty is always the one of B_Goods, which the tills update.
CREATE TABLE B_StorePrice (
  StoreId INTEGER NOT NULL,
  GoodsId INTEGER NOT NULL,
  SPrice1 REAL,
  SPrice2 REAL,
  SPrice3 REAL,
  SPrice4 REAL,
  InSiderPrice REAL,
  PKPrice REAL,
  GoodsDiscount INTEGER,
  SPBeginDate DATETIME,
  SPEndDate DATETIME,
  SPPrice REAL,
  SPDiscount INTEGER,
  SPQuantity REAL,
  SPBillQty REAL,
  SPQuantityTo REAL,
  LowPrice REAL,
  IsLowPrice INTEGER,
  CONSTRAINT PK_B_StorePrice PRIMARY KEY (StoreId, GoodsId)
);

-- Every goods as each store sells it: the columns of B_Goods with the store's
-- prices laid over them, then StoreId.
CREATE VIEW vStoreGoods AS
SELECT g.GoodsId, g.Code, g.BarCode, g.FindCode, g.Name, g.Model, g.Unit1, g.UnitRate, g.PKBarCode,
       coalesce(p.PKPrice, g.PKPrice) AS PKPrice,
       coalesce(p.SPrice1, g.SPrice1) AS SPrice1,
       coalesce(p.SPrice2, g.SPrice2) AS SPrice2,
       coalesce(p.SPrice3, g.SPrice3) AS SPrice3,
       coalesce(p.SPrice4, g.SPrice4) AS SPrice4,
       coalesce(p.InSiderPrice, g.InSiderPrice) AS InSiderPrice,
       coalesce(p.GoodsDiscount, g.GoodsDiscount) AS GoodsDiscount,
       coalesce(p.SPBeginDate, g.SPBeginDate) AS SPBeginDate,
       coalesce(p.SPEndDate, g.SPEndDate) AS SPEndDate,
       coalesce(p.SPPrice, g.SPPrice) AS SPPrice,
       coalesce(p.SPDiscount, g.SPDiscount) AS SPDiscount,
       coalesce(p.SPQuantity, g.SPQuantity) AS SPQuantity,
       g.SPMakeQty,
       coalesce(p.SPBillQty, g.SPBillQty) AS SPBillQty,
       coalesce(p.SPQuantityTo, g.SPQuantityTo) AS SPQuantityTo,
       coalesce(p.LowPrice, g.LowPrice) AS LowPrice,
       coalesce(p.IsLowPrice, g.IsLowPrice) AS IsLowPrice,
       g.PointFlag, g.PointRate, g.IsAliPay, g.IsCombine, g.IsStock, g.IsUsed,
       s.StoreId
FROM B_Store s
CROSS JOIN B_Goods g
LEFT JOIN B_StorePrice p ON p.StoreId = s.StoreId AND p.GoodsId = g.GoodsId;

-- Stock per store and goods, kept by UpdateStock.
CREATE TABLE D_Stock (
  StoreId INTEGER NOT NULL,
  GoodsId INTEGER NOT NULL,
  Quantity REAL,
  CONSTRAINT PK_D_Stock PRIMARY KEY (StoreId, GoodsId)
);
CREATE INDEX IX_D_Stock_GoodsId ON D_Stock (GoodsId);

-- Purchase bills with the purchase price PPrice of each line.
CREATE TABLE I_Buy (
  BillNo TEXT NOT NULL,
  BillDate DATETIME,
  StoreId INTEGER,
  Supplier TEXT,
  Amount REAL,
  CONSTRAINT PK_I_Buy PRIMARY KEY (BillNo)
);

CREATE TABLE I_BuyDetail (
  BillNo TEXT NOT NULL,
  OrderId INTEGER NOT NULL,
  GoodsId INTEGER,
  Quantity REAL,
  Price REAL,
  PPrice REAL,
  CONSTRAINT PK_I_BuyDetail PRIMARY KEY (BillNo, OrderId)
);
CREATE INDEX IX_I_BuyDetail_GoodsId ON I_BuyDetail (GoodsId);

-- Tour teams and their buses.
CREATE TABLE B_Bus (
  BusId INTEGER NOT NULL,
  BusNo TEXT,
  CONSTRAINT PK_B_Bus PRIMARY KEY (BusId)
);
CREATE INDEX IX_B_Bus_BusNo ON B_Bus (BusNo);

CREATE TABLE O_TourTeam (
  TeamNo TEXT NOT NULL,
  TeamDate DATETIME,
  BusId INTEGER,
  Guide TEXT,
  CONSTRAINT PK_O_TourTeam PRIMARY KEY (TeamNo)
);
CREATE INDEX IX_O_TourTeam_TeamDate ON O_TourTeam (TeamDate);

-- Bill headers as the takings queries read them.
CREATE VIEW vPosBillMaster AS
SELECT BillNo, BillDate, StoreId, OperatorId, ClassId, MachineId, Amount, RealAmount
FROM PosBill;

-- Lookups of the back office beyond the store's own indexes.
CREATE INDEX IX_PosBill_Operator ON PosBill (OperatorId, BillDate);
CREATE INDEX IX_PosBill_Insider ON PosBill (InsiderCode);
CREATE INDEX IX_PosDetail_GoodsId ON PosDetail (GoodsId);
-- The shift sales detail: a day's bills' lines read from the index alone.
CREATE INDEX IX_PosDetail_Sales ON PosDetail (BillNo, GoodsId, Price, Discount, Quantity, Amount);
CREATE INDEX IX_B_BarCode_GoodsId ON B_BarCode (GoodsId);
