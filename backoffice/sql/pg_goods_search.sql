-- Trigram indexes for the contains search of the goods (ilike '%text%' on
-- code, barcode, search code, model and name). They are an access path only:
-- the search's condition is unchanged. Built after the goods are in.
CREATE EXTENSION IF NOT EXISTS pg_trgm;
CREATE INDEX IF NOT EXISTS ix_b_goods_code_trgm ON b_goods USING gin (code gin_trgm_ops);
CREATE INDEX IF NOT EXISTS ix_b_goods_barcode_trgm ON b_goods USING gin (barcode gin_trgm_ops);
CREATE INDEX IF NOT EXISTS ix_b_goods_findcode_trgm ON b_goods USING gin (findcode gin_trgm_ops);
CREATE INDEX IF NOT EXISTS ix_b_goods_model_trgm ON b_goods USING gin (model gin_trgm_ops);
CREATE INDEX IF NOT EXISTS ix_b_goods_name_trgm ON b_goods USING gin (name gin_trgm_ops);
ANALYZE b_goods;
