-- The local store of a till (POS.mdb). The build turns this file into the
-- template DBStruct.mdb; the programs never create tables themselves.
-- Types: text; integer; number (REAL, double); money (NUMERIC, four decimals);
-- date-time (DATETIME, text "yyyy-MM-dd hh:mm:ss.zzz"); flag (SMALLINT, 1 = yes).
-- A time-of-day value (a promotion window on every day) carries the date 1899-12-30.


-- Bills closed at this till and not yet delivered (or delivered by TillSync).
CREATE TABLE PosBill (
  BillNo TEXT NOT NULL,
  BillDate DATETIME,
  StoreId INTEGER,
  OperatorId INTEGER,
  ExeManId INTEGER,
  ClassId INTEGER,
  MachineId INTEGER,
  InsiderCode TEXT,
  Points NUMERIC(19,4),
  Discount INTEGER,
  Amount REAL,
  RealAmount REAL,
  CashAmount REAL,
  CardNo TEXT,
  CardAmount1 REAL,
  CardAmount2 REAL,
  CardAmount3 REAL,
  ChangeAmount REAL,
  PayTypeId INTEGER,
  IsCloseOff SMALLINT,
  TeamNo TEXT,
  OriginalBillNo TEXT,
  OriginalAmount REAL,
  OriginalPayTypeId INTEGER,
  IsSent SMALLINT,
  IsSend SMALLINT,
  CONSTRAINT PK_PosBill_BillNo PRIMARY KEY (BillNo)
);
CREATE INDEX IX_PosBill_IsSent ON PosBill (IsSent, BillNo);
CREATE INDEX IX_PosBill_Machine ON PosBill (MachineId);
-- The bill browser: a store's bills over a time range.
CREATE INDEX IX_PosBill_StoreDate ON PosBill (StoreId, BillDate);

CREATE TABLE PosDetail (
  BillNo TEXT NOT NULL,
  OrderId INTEGER NOT NULL,
  GoodsId INTEGER,
  Quantity REAL,
  Price REAL,
  Discount NUMERIC(19,4),
  Amount REAL,
  SPrice1 REAL,
  Memo TEXT,
  POrderID INTEGER,
  [Delete] TEXT,
  CONSTRAINT PK_PosDetail PRIMARY KEY (BillNo, OrderId)
);

-- Held bills: the same columns, numbered "0001", "0002", ...
CREATE TABLE hPosBill (
  BillNo TEXT NOT NULL,
  BillDate DATETIME,
  StoreId INTEGER,
  OperatorId INTEGER,
  ExeManId INTEGER,
  ClassId INTEGER,
  MachineId INTEGER,
  InsiderCode TEXT,
  Points NUMERIC(19,4),
  Discount INTEGER,
  Amount REAL,
  RealAmount REAL,
  CashAmount REAL,
  CardNo TEXT,
  CardAmount1 REAL,
  CardAmount2 REAL,
  CardAmount3 REAL,
  ChangeAmount REAL,
  PayTypeId INTEGER,
  IsCloseOff SMALLINT,
  TeamNo TEXT,
  OriginalBillNo TEXT,
  OriginalAmount REAL,
  OriginalPayTypeId INTEGER,
  IsSent SMALLINT,
  IsSend SMALLINT,
  -- The member and the discount the bill had taken when it was held.
  MemberName TEXT,
  MemberTel TEXT,
  MemberAddr TEXT,
  MemberCardKind INTEGER,
  MemberDiscountMode INTEGER,
  MemberRate NUMERIC(19,4),
  MemberBalance NUMERIC(19,4),
  MemberSpending NUMERIC(19,4),
  MemberPoints NUMERIC(19,4),
  BillDiscountState INTEGER,
  CONSTRAINT PK_hPosBill_BillNo PRIMARY KEY (BillNo)
);

CREATE TABLE hPosDetail (
  BillNo TEXT NOT NULL,
  OrderId INTEGER NOT NULL,
  GoodsId INTEGER,
  Quantity REAL,
  Price REAL,
  Discount NUMERIC(19,4),
  Amount REAL,
  SPrice1 REAL,
  Memo TEXT,
  POrderID INTEGER,
  [Delete] TEXT,
  -- 1: sold at a promotion whose total the save counts.
  PromotionSale SMALLINT,
  CONSTRAINT PK_hPosDetail PRIMARY KEY (BillNo, OrderId)
);

-- The bill-number counter: one row.
CREATE TABLE MaxBillNo (
  BillDate DATETIME,
  MaxNo INTEGER
);

-- Hot keys.
CREATE TABLE PosHelp (
  OrderNo INTEGER,
  Function TEXT,
  SysKey TEXT,
  FirClientKey TEXT,
  SecClientKey TEXT,
  sample TEXT
);
CREATE INDEX IX_PosHelp_Keys ON PosHelp (FirClientKey, SecClientKey);

CREATE TABLE PosOptions (
  OptionName TEXT,
  OptionValue TEXT
);
CREATE INDEX IX_PosOptions_Name ON PosOptions (OptionName);

-- Master data, refilled by the download.
CREATE TABLE B_Goods (
  GoodsId INTEGER NOT NULL,
  Code TEXT,
  BarCode TEXT,
  FindCode TEXT,
  Name TEXT,
  Model TEXT,
  Unit1 TEXT,
  UnitRate REAL,
  PKBarCode TEXT,
  PKPrice REAL,
  SPrice1 REAL,
  SPrice2 REAL,
  SPrice3 REAL,
  SPrice4 REAL,
  InSiderPrice REAL,
  GoodsDiscount INTEGER,
  SPBeginDate DATETIME,
  SPEndDate DATETIME,
  SPPrice REAL,
  SPDiscount INTEGER,
  SPQuantity REAL,
  SPMakeQty REAL,
  SPBillQty REAL,
  SPQuantityTo REAL,
  LowPrice REAL,
  IsLowPrice INTEGER,
  PointFlag INTEGER,
  PointRate NUMERIC(19,4),
  IsAliPay INTEGER,
  IsCombine INTEGER,
  IsStock INTEGER,
  IsUsed INTEGER,
  CONSTRAINT PK_B_Goods PRIMARY KEY (GoodsId)
);
CREATE INDEX IX_B_Goods_BarCode ON B_Goods (BarCode);
CREATE INDEX IX_B_Goods_Code ON B_Goods (Code);
-- Only goods that have a package barcode: the exact lookup and the ends-with
-- search (which cannot seek) read just these entries.
CREATE INDEX IX_B_Goods_PKBarCode ON B_Goods (PKBarCode) WHERE PKBarCode<>'';

CREATE TABLE B_BarCode (
  BarCode TEXT,
  GoodsId INTEGER
);
CREATE INDEX IX_B_BarCode_BarCode ON B_BarCode (BarCode);

CREATE TABLE B_GoodsCombine (
  GoodsId INTEGER,
  CGoodsId INTEGER,
  Quantity REAL
);
CREATE INDEX IX_B_GoodsCombine_GoodsId ON B_GoodsCombine (GoodsId);

CREATE TABLE B_VIPCards (
  CardId INTEGER NOT NULL,
  CardNo TEXT,
  CardType TEXT,
  DiscountType TEXT,
  Discount REAL,
  PriceLevel INTEGER,
  Password TEXT,
  HolderName TEXT,
  HolderTel TEXT,
  HolderAddr TEXT,
  HolderID TEXT,
  Birthday DATETIME,
  HandOutDate DATETIME,
  ValidDate DATETIME,
  Amount REAL,
  TotalAmount REAL,
  UsedCount REAL,
  CardState TEXT,
  CONSTRAINT PK_B_VIPCards PRIMARY KEY (CardId)
);
CREATE INDEX IX_B_VIPCards_CardNo ON B_VIPCards (CardNo);
CREATE INDEX IX_B_VIPCards_HolderTel ON B_VIPCards (HolderTel);

CREATE TABLE B_Store (
  StoreId INTEGER NOT NULL,
  Code TEXT,
  Name TEXT,
  IsPos SMALLINT,
  AlipayStoreId TEXT,
  CONSTRAINT PK_B_Store PRIMARY KEY (StoreId)
);
CREATE INDEX IX_B_Store_Code ON B_Store (Code);

CREATE TABLE PosOperator (
  OperatorId INTEGER NOT NULL,
  Code TEXT,
  Name TEXT,
  Password TEXT,
  SysManager INTEGER,
  CONSTRAINT PK_PosOperator PRIMARY KEY (OperatorId)
);
CREATE INDEX IX_PosOperator_Code ON PosOperator (Code);

CREATE TABLE B_Employ (
  EmployId INTEGER NOT NULL,
  Code TEXT,
  Name TEXT,
  IsExeMan SMALLINT,
  CONSTRAINT PK_B_Employ PRIMARY KEY (EmployId)
);
CREATE INDEX IX_B_Employ_Code ON B_Employ (Code);

CREATE TABLE PosClassNo (
  ClassId INTEGER NOT NULL,
  ClassCode TEXT,
  ClassName TEXT,
  CONSTRAINT PK_PosClassNo PRIMARY KEY (ClassId)
);

CREATE TABLE PosMachine (
  MachineId INTEGER NOT NULL,
  MachineCode TEXT,
  MachineName TEXT,
  IsRegister SMALLINT,
  CONSTRAINT PK_PosMachine PRIMARY KEY (MachineId)
);

CREATE TABLE PosOperatorRight (
  OperatorId INTEGER,
  RightId INTEGER
);
CREATE INDEX IX_PosOperatorRight ON PosOperatorRight (OperatorId, RightId);

CREATE TABLE B_AutoDiscount (
  DownAmount INTEGER,
  UpAmount INTEGER,
  Discount REAL
);

CREATE TABLE B_GoodsTicket (
  TicketNo TEXT,
  Amount NUMERIC(19,4),
  IsEnd SMALLINT
);
CREATE INDEX IX_B_GoodsTicket_TicketNo ON B_GoodsTicket (TicketNo);

-- Electronic payments and refunds at the platforms, written before the first
-- request and kept until their outcome is known, so that a payment left open
-- by a stopped till is asked about and settled at the next start.
-- Kind: 0 payment, 1 refund. State: 3 open; 1 charged (refunded); 0, 2, 4 not charged.
CREATE TABLE PayTrade (
  OutTradeNo TEXT NOT NULL,
  BillNo TEXT,
  PayTypeId INTEGER,
  Kind SMALLINT,
  Amount NUMERIC(19,4),
  State SMALLINT,
  TransactionId TEXT,
  Message TEXT,
  OpenedAt DATETIME,
  SettledAt DATETIME,
  -- 1 once the bill a charged payment paid is saved; its copy below is then gone.
  BillSaved SMALLINT,
  CONSTRAINT PK_PayTrade PRIMARY KEY (OutTradeNo)
);
CREATE INDEX IX_PayTrade_State ON PayTrade (State);

-- The bill a payment trade charges, as it stood when the trade was opened
-- (tenders as they are saved once charged, the platform's id aside), so that a
-- payment charged after its till stopped is saved as the bill it paid. Kept
-- until that bill is saved or the trade ends without a charge.
CREATE TABLE PayTradeBill (
  OutTradeNo TEXT NOT NULL,
  BillNo TEXT NOT NULL,
  BillDate DATETIME,
  StoreId INTEGER,
  OperatorId INTEGER,
  ExeManId INTEGER,
  ClassId INTEGER,
  MachineId INTEGER,
  InsiderCode TEXT,
  Points NUMERIC(19,4),
  Discount INTEGER,
  Amount REAL,
  RealAmount REAL,
  CashAmount REAL,
  CardNo TEXT,
  CardAmount1 REAL,
  CardAmount2 REAL,
  CardAmount3 REAL,
  ChangeAmount REAL,
  PayTypeId INTEGER,
  IsCloseOff SMALLINT,
  TeamNo TEXT,
  OriginalBillNo TEXT,
  OriginalAmount REAL,
  OriginalPayTypeId INTEGER,
  IsSent SMALLINT,
  IsSend SMALLINT,
  MemberCardKind INTEGER,
  CONSTRAINT PK_PayTradeBill PRIMARY KEY (OutTradeNo)
);

CREATE TABLE PayTradeDetail (
  OutTradeNo TEXT NOT NULL,
  BillNo TEXT NOT NULL,
  OrderId INTEGER NOT NULL,
  GoodsId INTEGER,
  Quantity REAL,
  Price REAL,
  Discount NUMERIC(19,4),
  Amount REAL,
  SPrice1 REAL,
  Memo TEXT,
  POrderID INTEGER,
  [Delete] TEXT,
  -- What the receipt prints and the points count of the goods.
  Code TEXT,
  BarCode TEXT,
  Name TEXT,
  Model TEXT,
  Unit1 TEXT,
  PointFlag INTEGER,
  PointRate NUMERIC(19,4),
  PromotionSale SMALLINT,
  CONSTRAINT PK_PayTradeDetail PRIMARY KEY (OutTradeNo, OrderId)
);
